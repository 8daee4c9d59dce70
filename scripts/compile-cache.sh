# Sourced by the build scripts: compile through ccache where it is installed,
# so a tree built before (the next CI run on the same machine, a second
# checkout) compiles only what changed. Paths inside the checkout are hashed
# relative to the build folder, so a clone in another folder finds the same
# entries. CMake takes the launcher from these variables when it configures a
# new build folder.
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
    export CCACHE_NOHASHDIR=1
fi
