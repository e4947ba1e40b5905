/*
 * Sends a request over a libcurl handle that is kept between calls, and turns the outcome into a
 * Response or a platform error number. Send refuses bad addresses and verbs before it touches
 * curl, sets the options afresh, runs the transfer and then sorts the result by cause. WriteBody
 * collects the answer through a BodySink on Send's stack, whose flags Send reads afterwards.
 * Redirects are left to curl unless a redirect rule is active, in which case FollowRuledRedirects
 * drives each hop on the same handle and sink.
 */
#include "HttpConnection.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>

#include "AddressHost.h"
#include "CurlOwned.h"
#include "HttpErrors.h"
#include "HttpSettings.h"
#include "LastError.h"
#include "RedirectRule.h"
#include "TransferStop.h"

namespace kz4::http {
namespace {

// Runs curl's global set-up once per process, however many threads construct connections at the
// same time.
void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The verb goes into the request line unquoted, so a blank or line break in it would change the
// line's meaning; an empty verb is refused too.
bool IsValidVerb(std::string_view verb) {
  return !verb.empty() && std::all_of(verb.begin(), verb.end(), IsTokenChar);
}

// A request target travels in the request line as is: no blanks or control characters.
bool IsValidTarget(std::string_view target) {
  return !target.empty() && target.front() == '/' &&
         std::none_of(target.begin(), target.end(), [](char c) {
           // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
           // character; as unsigned it is 195 and is let through.
           const auto u = static_cast<unsigned char>(c);
           return u <= 0x20 || u == 0x7F;
         });
}

// The ':' must follow the name directly: for "Content-Type" it must be line[12], so
// "Content-Type-X: a" does not match. The size test comes first because it keeps that index, and
// the comparison after it, inside the line.
bool HasHeader(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') {
    return false;
  }
  return std::equal(name.begin(), name.end(), line.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// What WriteBody needs to collect one answer. It owns neither the handle nor the body, so both
// must outlive the transfer.
struct BodySink {
  CURL* handle = nullptr;
  size_t cap = 0;
  std::vector<uint8_t>* body = nullptr;
  // Tells a refusal for size from other write errors, since curl reports both with the same code.
  bool tooLarge = false;
  // Set at an answer's first block, even when no length was announced; it must be false again
  // before another answer is collected.
  bool reserved = false;
};

// Curl ends the transfer when the returned count differs from the bytes handed over, so returning
// 0 for a block stops it.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  if (!sink->reserved) {
    sink->reserved = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<uint64_t>(announced) > sink->cap) {
      sink->tooLarge = true;
      return 0;  // refuse before reading any of it
    }
    if (announced > 0) {
      sink->body->reserve(static_cast<size_t>(announced));
    }
  }
  // An answer may come without an announced length, so the running total is checked as well. With
  // a cap of 1000 and 900 bytes held, a block of 100 fits, while one of 200 is refused whole.
  if (sink->body->size() + bytes > sink->cap) {
    sink->tooLarge = true;
    return 0;
  }
  sink->body->insert(sink->body->end(), data, data + bytes);
  return bytes;
}

// libcurl asks this while it waits too (about once a second when the server is silent): a
// non-zero answer ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int StopWhenAsked(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return TransferStop::Requested() ? 1 : 0;
}

// The whole exchange ends by the settings' deadline, or by the request's own when that is sooner.
long OverallTimeoutMilliseconds(const Request& request, const HttpSettings& settings) {
  // A configured deadline below one second counts as 1000 ms, because curl takes a time-out of 0
  // as no limit. With a deadline of 30 s, a request's 5000 ms stands and its 60000 ms becomes
  // 30000.
  const long deadline = std::max(settings.deadlineSeconds, 1L) * 1000L;
  return request.timeoutMilliseconds > 0 ? std::min(request.timeoutMilliseconds, deadline)
                                         : deadline;
}

void ApplyVerb(CURL* curl, const std::string& verb, std::span<const uint8_t> body) {
  if (verb == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (body.empty() && verb != "POST") {
    // HTTPGET also undoes an earlier NOBODY or POST setting. Verbs such as DELETE without a body
    // travel as a GET under another name, and the null for GET removes a name left by an earlier
    // hop.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb == "GET" ? nullptr : verb.c_str());
  } else {
    // Curl keeps this pointer instead of copying the data, so the empty body needs static storage;
    // a null pointer would make curl ask its read callback for the body. The size is given
    // explicitly because a body may contain zero bytes.
    static const char kNoBody[] = "";
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
                     body.empty() ? kNoBody : reinterpret_cast<const char*>(body.data()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb == "POST" ? nullptr : verb.c_str());
  }
}

bool IsHttpAddress(std::string_view address) {
  std::string scheme(address.substr(0, address.find(':')));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) { return std::tolower(c); });
  return address.find(':') != std::string_view::npos && (scheme == "http" || scheme == "https");
}

// Follows the redirects of a finished transfer one by one while the redirect rule allows their
// targets, as curl would: 303, and 301 or 302 after a POST, go on as GET without a body; the
// others repeat the request. The overall deadline, counted from `started` (before the first
// transfer), covers every hop. Answers the last transfer's code; `refused` says why a redirect
// was not followed.
CURLcode FollowRuledRedirects(CURL* curl, const std::string& first, const Request& request,
                              std::chrono::steady_clock::time_point started, long deadlineMilliseconds, BodySink& sink,
                              CURLcode rc, std::string& refused) {
  std::string verb = request.verb;
  std::span<const uint8_t> body = request.body;
  for (long hops = 0; rc == CURLE_OK && !sink.tooLarge; ++hops) {
    long status = 0;
    const char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    // Curl gives the redirect target as an absolute address, or null when the answer names none;
    // such a 3xx is an ordinary final answer.
    if (status < 300 || status > 399 || location == nullptr) {
      return rc;
    }
    // Copied because the text belongs to the handle, which the next transfer changes.
    const std::string target = location;
    // Hops 0 to 4 are followed; a sixth redirect arrives with hops at 5 and is refused.
    if (hops == Connection::kMaxRedirects) {
      refused = "more than " + std::to_string(Connection::kMaxRedirects) + " redirects";
      return rc;
    }
    // The rule is asked with the exchange's first address at every hop, not with the address of
    // the hop before.
    if (!IsHttpAddress(target) || !RedirectRule::Allows(first, target)) {
      refused = "the target is not allowed for this exchange";
      return rc;
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const long remaining = deadlineMilliseconds - static_cast<long>(spent.count());
    // Must be caught here: a remaining time of 0 passed to curl would lift the limit. With a
    // deadline of 30000 ms and 12000 spent, the next hop gets 18000.
    if (remaining <= 0) {
      return CURLE_OPERATION_TIMEDOUT;
    }
    if ((status == 303 && verb != "HEAD") || ((status == 301 || status == 302) && verb == "POST")) {
      verb = "GET";
      body = {};
      ApplyVerb(curl, verb, body);
    }
    // The redirect's own body went into the sink, so it is dropped, and the flag is cleared to
    // have the next answer's announced length checked.
    sink.body->clear();
    sink.reserved = false;
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, remaining);
    rc = curl_easy_perform(curl);
  }
  return rc;
}

// Builds an answer with received false and an empty body, and sets the thread's last-error value
// to the same number.
Response Failure(uint32_t systemError, std::string detail) {
  Response response;
  response.systemError = systemError;
  response.detail = std::move(detail);
  kz4::win::SetLastError(systemError);
  return response;
}

}  // namespace

struct Connection::Impl {
  std::string userAgent;
  Endpoint endpoint;
  // Created by the first Send and kept afterwards, because the open connection lives in the
  // handle.
  CurlEasyPtr handle;
};

Connection::Connection(std::string userAgent, Endpoint endpoint)
    : m_impl(std::make_unique<Impl>()) {
  EnsureCurlInitialised();
  m_impl->userAgent = std::move(userAgent);
  m_impl->endpoint = std::move(endpoint);
}

Connection::~Connection() = default;

const Endpoint& Connection::endpoint() const { return m_impl->endpoint; }

// Uses the one handle and changes its options, so calls on the same Connection must not overlap.
Response Connection::Send(const Request& request) {
  const Endpoint& endpoint = m_impl->endpoint;
  if (!IsValidHost(endpoint.host) || !IsValidTarget(request.target) || endpoint.port == 0) {
    return Failure(kz4::win::kErrorInternetInvalidUrl, "address refused");
  }
  if (!IsValidVerb(request.verb)) {
    return Failure(kz4::win::kErrorInternetInvalidUrl, "verb refused");
  }
  if (TransferStop::Requested()) {
    return Failure(kz4::win::kErrorInternetOperationCancelled, "stopped before it began");
  }
  if (!m_impl->handle) {
    m_impl->handle.reset(curl_easy_init());
    if (!m_impl->handle) {
      return Failure(kz4::win::kErrorNotEnoughMemory, "curl_easy_init failed");
    }
  }
  CURL* curl = m_impl->handle.get();
  // Options are set afresh for every request; the live connection survives the reset.
  curl_easy_reset(curl);

  const HttpSettings settings = CurrentHttpSettings();
  const std::string url = std::string(endpoint.secure ? "https://" : "http://") + endpoint.host +
                          ":" + std::to_string(endpoint.port) + request.target;

  // Header lines: each one as given (split on line breaks, so none can smuggle another in), and
  // no headers of curl's own that the caller did not ask for.
  CurlSlistPtr headers;
  bool callerContentType = false;
  // Appending to a list that has entries returns the same head, so the pointer must be released
  // before the reset, which would otherwise free the list it is about to hold.
  auto append = [&headers](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown != nullptr) {
      headers.release();
      headers.reset(grown);
    }
  };
  std::string_view rest = request.headers;
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("\r\n");
    // "A: 1\r\nB: 2" gives "A: 1", then an empty piece between CR and LF that is skipped, then "B:
    // 2".
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    if (line.find(':') == std::string_view::npos) {
      return Failure(kz4::win::kErrorInternetInvalidUrl, "header line without a name refused");
    }
    callerContentType = callerContentType || HasHeader(line, "Content-Type");
    append(std::string(line));
  }
  // A name with nothing after its ':' tells curl to leave that header out. Otherwise it could add
  // "Expect: 100-continue" to a larger body and, below, a form Content-Type to any body.
  append("Expect:");
  const bool sendsBody = !request.body.empty() || request.verb == "POST";
  if (sendsBody && !callerContentType) {
    append("Content-Type:");
  }

  std::vector<uint8_t> body;
  BodySink sink{curl, settings.maxBodyBytes, &body};

  CurlSlistPtr connectTo;
  // Each entry makes curl connect to another host or port, while the URL and the host name checked
  // by TLS stay the same.
  for (const std::string& entry : settings.connectTo) {
    curl_slist* grown = curl_slist_append(connectTo.get(), entry.c_str());
    if (grown != nullptr) {
      connectTo.release();
      connectTo.reset(grown);
    }
  }

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (connectTo) {
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo.get());
  }
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Under a redirect rule every redirect is looked at before it is followed, so curl follows none.
  const bool ruled = RedirectRule::Active();
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, ruled ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its time-outs, which does not work reliably with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, m_impl->userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
  // Less than one byte per second for the whole stall time ends the transfer, even when the
  // overall deadline is still far off.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.stallTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, OverallTimeoutMilliseconds(request, settings));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
  }
  // Lets curl refuse an announced length above the cap by itself; WriteBody covers answers that
  // announce none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxBodyBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, StopWhenAsked);
  // Curl calls the progress function only with this switched off, so a stop request would go
  // unnoticed without it.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  ApplyVerb(curl, request.verb, request.body);

  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  const auto started = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(curl);
  std::string redirectRefused;
  if (ruled) {
    rc = FollowRuledRedirects(curl, url, request, started, OverallTimeoutMilliseconds(request, settings), sink, rc,
                              redirectRefused);
  }
  // The handle outlives this call, but the error buffer and both lists do not, so their pointers
  // are taken out.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, nullptr);

  // Comes first because rc is still CURLE_OK after a refused redirect, and the 3xx would otherwise
  // be returned as a received answer.
  if (!redirectRefused.empty()) {
    return Failure(kz4::win::kErrorHttpRedirectFailed, "redirect refused: " + redirectRefused);
  }
  // Must precede the general rc test, where WriteBody's refusal would appear as a mere write
  // error.
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    return Failure(kz4::win::kErrorFileTooLarge, "answer larger than the configured cap");
  }
  if (rc != CURLE_OK) {
    std::string detail =
        std::string(curl_easy_strerror(rc)) + (errorText[0] ? ": " : "") + errorText;
    // The first address is always http or https: another scheme can only come from a redirect.
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      return Failure(kz4::win::kErrorInternetOperationCancelled, "stopped: " + detail);
    }
    if (rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_UNSUPPORTED_PROTOCOL) {
      return Failure(kz4::win::kErrorHttpRedirectFailed, "redirect refused: " + detail);
    }
    return Failure(SystemErrorForTransfer(rc), std::move(detail));
  }
  Response response;
  response.received = true;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  curl_off_t announced = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  // Curl reports -1 for an unknown length, which leaves the field empty; 0 is a real length. After
  // HEAD the length may be set although the body is empty.
  if (announced >= 0) {
    response.contentLength = static_cast<uint64_t>(announced);
  }
  response.body = std::move(body);
  return response;
}

}  // namespace kz4::http
