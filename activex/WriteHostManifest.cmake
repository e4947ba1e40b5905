# Writes the browser's manifest for the native-messaging host into OUTPUT: the host in
# KZ4_PROGRAM_FOLDER, admitted for the extension unpacked in KZ4_PROGRAM_FOLDER/extension. The
# browser names an unpacked extension by the SHA-256 of its folder's path: the first 32
# hexadecimal digits, each written as a letter from a (0) to p (15).
set(extension_folder "${KZ4_PROGRAM_FOLDER}/extension")
string(SHA256 hash "${extension_folder}")
string(SUBSTRING "${hash}" 0 32 hash)
set(letters a b c d e f g h i j k l m n o p)
set(digits 0 1 2 3 4 5 6 7 8 9 a b c d e f)
set(extension_id "")
foreach(position RANGE 31)
  string(SUBSTRING "${hash}" ${position} 1 digit)
  list(FIND digits "${digit}" value)
  list(GET letters ${value} letter)
  string(APPEND extension_id "${letter}")
endforeach()
file(WRITE "${OUTPUT}" "{
  \"name\": \"pl.zolm.korvandel\",
  \"description\": \"Korvandel signing controls\",
  \"path\": \"${KZ4_PROGRAM_FOLDER}/korvandel-web-host\",
  \"type\": \"stdio\",
  \"allowed_origins\": [\"chrome-extension://${extension_id}/\"]
}
")
