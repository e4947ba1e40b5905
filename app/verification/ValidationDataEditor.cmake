# The validation-data editor and its three item dialogs (certificate, CRL, OCSP response), and
# the values text the editor writes into a signature.
target_sources(KorvandelVerificationPages PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ValidationValuesText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ValidationItemDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CDialogEditXL2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CDialogEditXLCrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CDialogEditXLOcsp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CDialogEditXL.cpp)
target_include_directories(KorvandelVerificationPages PRIVATE ${PROJECT_SOURCE_DIR}/libs/xades/asn1)
target_link_libraries(KorvandelVerificationPages PRIVATE kz4_platform_files KZ4Core)
