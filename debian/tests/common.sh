# Sourced by the tests: a standard PATH (the null testbed runs them in root's login environment,
# which may put another python3 first), and make-level, the project's level generator, built from
# the source tree into $AUTOPKGTEST_TMP.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
work=${AUTOPKGTEST_TMP:?run under autopkgtest}
g++ -std=c++20 -O1 -Itools tools/make_level.cpp tools/level_builder.cpp -lz -o "$work/make-level"
