# Sourced by the build scripts: sets `launcher` to the CMake options that compile through
# ccache (scripts/deps installs it), which hands back objects already built from the same
# sources; empty without ccache.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout and no build folder in the hash: build folders side by side
  # (the update test's second program, build/ and build-asan/) share objects.
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
