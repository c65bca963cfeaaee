# Sourced by run.sh and test.sh: the build tree of tools/build.sh, with its
# options, that ./run.sh builds and starts and that test.sh's first stage
# builds and tests, so that CI builds what a user's first command builds.
# shellcheck disable=SC2034
run_tree=(normal)
