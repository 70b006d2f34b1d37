# Sourced by the scripts: how many jobs builds and test runs take. CMAKE_BUILD_PARALLEL_LEVEL
# when it is set (cmake --build reads it too), else the processors this process may use.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
jobs=$CMAKE_BUILD_PARALLEL_LEVEL
