# Appends a line to a file: cmake -DFILE=<file> -DTEXT=<text> -P AppendText.cmake
# Bytes after the end of a program's image are not loaded, so the program
# runs as before but its bytes differ.
file(APPEND "${FILE}" "\nnext build ${TEXT}\n")
