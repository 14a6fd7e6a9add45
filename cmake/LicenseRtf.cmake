# Writes the licence agreement the about box opens, license.rtf, from the
# plain LICENSE at the root: the same text in a minimal RTF document, one
# paragraph per line, with the characters RTF reserves escaped. Run as
#   cmake -DINPUT=<LICENSE> -DOUTPUT=<license.rtf> -P LicenseRtf.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "{" "\\{" text "${text}")
string(REPLACE "}" "\\}" text "${text}")
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE "\n" "\\par\n" text "${text}")
file(WRITE "${OUTPUT}.tmp"
  "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\n\\f0\\fs20\n${text}\\par\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
