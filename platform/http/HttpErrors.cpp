#include "HttpErrors.h"

#include <curl/curl.h>

#include "LastError.h"

namespace kz4::http {

uint32_t SystemErrorForTransfer(int curlCode) {
  using namespace kz4::win;
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
      return kErrorSuccess;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kErrorInternetUnrecognizedScheme;
    case CURLE_URL_MALFORMAT:
      return kErrorInternetInvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kErrorInternetNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kErrorInternetCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kErrorInternetTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
      return kErrorInternetInvalidCa;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return kErrorInternetSecurityChannelError;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      return kErrorInternetConnectionAborted;
    case CURLE_SEND_ERROR:
      return kErrorInternetConnectionReset;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return kErrorHttpInvalidServerResponse;
    case CURLE_FILESIZE_EXCEEDED:
      return kErrorFileTooLarge;
    case CURLE_OUT_OF_MEMORY:
      return kErrorNotEnoughMemory;
    case CURLE_ABORTED_BY_CALLBACK:
      return kErrorInternetOperationCancelled;
    default:
      return kErrorInternetInternalError;
  }
}

}  // namespace kz4::http
