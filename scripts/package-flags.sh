# Sourced by the build scripts: the compile and link flags Debian builds its
# packages with (dpkg-buildflags, every hardening feature on), as CMake
# arguments in the array package_cmake_flags. ./build is configured with them,
# so that the Debian package is made from the tree the tests ran on instead of
# a second build. The path mappings of reproducible builds are left out: they
# put the checkout's own path into every compile command, and a clone in
# another folder would then find nothing in the compile cache.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
package_cppflags=$(dpkg-buildflags --get CPPFLAGS)
package_cmake_flags=(
    "-DCMAKE_C_FLAGS=$package_cppflags $(dpkg-buildflags --get CFLAGS)"
    "-DCMAKE_CXX_FLAGS=$package_cppflags $(dpkg-buildflags --get CXXFLAGS)"
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
    "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
)
