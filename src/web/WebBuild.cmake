# The browser build: the Qt-free core compiled to WebAssembly with emscripten, no threads.
# Configured by scripts/web.sh through emcmake; the top-level CMakeLists includes this
# before the layers, then adds src/web and stops.
# The page can connect only once the whole core is in: build every object and the link
# for size. The box's round trips, not the core's instructions, set the page's speed.
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -DNDEBUG -flto")
set(CMAKE_C_FLAGS_RELEASE "-Oz -DNDEBUG -flto")
# No exceptions: nothing in the core throws on purpose (file access takes error codes, JSON
# is parsed without exceptions), and what the libraries would throw aborts instead: no
# throwing code in the core and none in its loader.
# No RTTI either: nothing casts or asks a type its name, and embind identifies types
# without it; the type names alone were 30 KB of the core.
add_compile_options(-fno-rtti -fno-exceptions)
add_compile_definitions(EMSCRIPTEN_HAS_UNBOUND_TYPE_NAMES=0)
add_link_options(-fno-rtti -fno-exceptions)

# A stand-in for the host's thread library the layers name: no threads are started in the
# browser.
add_library(Threads::Threads INTERFACE IMPORTED)
