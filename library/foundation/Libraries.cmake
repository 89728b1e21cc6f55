# Block-compressed files call zlib's one-shot compression and decompression.
find_package(ZLIB REQUIRED)
target_link_libraries(foundation PUBLIC ZLIB::ZLIB)
