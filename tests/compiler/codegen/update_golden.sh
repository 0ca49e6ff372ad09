#!/bin/sh
# Rewrites the golden C files from the generator; review the diff before committing.
set -e
build="${1:-build/default}"
ORV_UPDATE_GOLDEN=1 "$build/tests/test_compiler_codegen" --gtest_filter='CodegenGolden.BodiesMatchTheirReviewedC'
