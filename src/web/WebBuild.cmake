# The browser build: the Qt-free core compiled to WebAssembly with emscripten, no threads.
# Configured by scripts/web.sh through emcmake; the top-level CMakeLists includes this
# before the layers, then adds src/web and stops.
# The page can connect only once the whole core is in: build every object and the link
# for size. The box's round trips, not the core's instructions, set the page's speed.
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -DNDEBUG -flto")
set(CMAKE_C_FLAGS_RELEASE "-Oz -DNDEBUG -flto")
# Exceptions are not caught here (emscripten's default): with catching, every call that
# might unwind goes through a JavaScript trampoline. Nothing in the core throws on purpose
# (file access takes error codes, JSON is parsed without exceptions); a throw aborts.
# No RTTI either: nothing casts or asks a type its name, and embind identifies types
# without it; the type names alone were 30 KB of the core.
add_compile_options(-fno-rtti)
add_compile_definitions(EMSCRIPTEN_HAS_UNBOUND_TYPE_NAMES=0)
add_link_options(-fno-rtti)

# Stand-ins for the host libraries the layers name: no threads are started in the
# browser, and the JSON library is header-only (only its own folder is made visible,
# never the host's whole include directory).
add_library(Threads::Threads INTERFACE IMPORTED)
set(_json_include ${PROJECT_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${_json_include})
find_path(SWC_JSON_HEADER_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(CREATE_LINK ${SWC_JSON_HEADER_DIR}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${_json_include})
