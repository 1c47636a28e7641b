# Assembles the reader page into one document: page/index.html with its "@STYLE@" mark replaced by
# page/style.css and its "@SCRIPT@" mark by page/js/*.js in the order of their names, every line
# ending in CRLF. Run as: cmake -DPAGE_DIR=... -DOUTPUT=... -P assemble_page.cmake
# The page tests run the same script, so they load exactly what the program serves.
file(READ "${PAGE_DIR}/index.html" document)
file(READ "${PAGE_DIR}/style.css" style)
file(GLOB scripts "${PAGE_DIR}/js/*.js")
list(SORT scripts)
set(script "")
foreach(part IN LISTS scripts)
  file(READ "${part}" text)
  string(APPEND script "${text}")
  if(NOT text MATCHES "\n$")
    string(APPEND script "\n")
  endif()
endforeach()
# Literal replacements: the scripts are full of backslashes that a regular expression would read.
string(REPLACE "@STYLE@" "${style}" document "${document}")
string(REPLACE "@SCRIPT@" "${script}" document "${document}")
string(REPLACE "\r\n" "\n" document "${document}")
string(REPLACE "\n" "\r\n" document "${document}")
file(WRITE "${OUTPUT}.new" "${document}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
