#!/bin/sh
# scripts/readme-examples refuses, before running anything, a block that
# runs a program of the build or ctest without building it itself: such a
# block passes after the others built the tree and fails for a reader who
# pastes it alone after the Quick start.
#   blocks_build_what_they_run.sh RUNNER
set -eu
runner=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/vesk-readme-check-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cat >"$dir/README.md" <<'EOF'
```sh
scripts/build release scope-sim
build/release/bin/scope-sim --help
```

```sh
d=$(mktemp -d)
build/release/bin/vesk-factory-image "$d"   # not build/release/bin/sightd
```

```sh
ctest --test-dir build/release -R '^x$'
```
EOF
cat >"$dir/expected" <<'EOF'
readme block 002.sh: line 2 runs build/release/bin/vesk-factory-image, which the block does not build (scripts/build release vesk-factory-image)
readme block 003.sh: line 1 runs ctest without building the tests (scripts/build release TARGET)
readme: a block leans on what another one built
EOF
if sh "$runner" "$dir/README.md" "$dir/no-tree" >"$dir/out" 2>&1; then
  echo "the runner passed a README whose blocks lean on others' builds:"
  cat "$dir/out"
  exit 1
fi
diff "$dir/expected" "$dir/out"
