#!/bin/sh
# Rewrites the golden declarations of the C-generation test project; review the
# diff before committing.
set -e
build="${1:-build/default}"
ORV_UPDATE_GOLDEN=1 "$build/tests/test_compiler_target" --gtest_filter='CGenCompileTest.DeclarationsAndInitFunctionsCompile'
