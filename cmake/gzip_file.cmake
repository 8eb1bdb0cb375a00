# cmake -DGZ_OUT=<file.gz> -DGZ_IN=<file> -P gzip_file.cmake, run in the
# input's folder: writes the input's gzip stream (a raw archive of one file).
file(ARCHIVE_CREATE OUTPUT "${GZ_OUT}" PATHS "${GZ_IN}" FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
