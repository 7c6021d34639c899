#!/usr/bin/env bash
# A clone without web/dist: configuring the release preset must give a build
# whose embedded page is made from the page's sources, never a missing or
# stand-in page. The clone is a tree of links to this checkout without
# web/dist; the check configures it, builds only the page and reads what the
# embedding step would embed (compiling the executables is left out: it adds
# minutes and nothing to the answer).
set -euo pipefail
checkout=$1
ninja=${2:-ninja}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/clone
mkdir -p "$clone/web"
for entry in "$checkout"/* "$checkout"/.gitignore; do
  name=$(basename "$entry")
  case $name in web | build) continue ;; esac
  ln -s "$entry" "$clone/$name"
done
for entry in "$checkout"/web/*; do
  name=$(basename "$entry")
  case $name in dist | test-results) continue ;; esac
  # The page's own files are copied: the bundler names its entry by its real path.
  if [ -f "$entry" ]; then cp "$entry" "$clone/web/$name"; else ln -s "$entry" "$clone/web/$name"; fi
done

cd "$clone"
cmake --preset release >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
build=$clone/build/release
# What the embedding step will run, and on which folder.
commands=$("$ninja" -C "$build" -t commands embedded_assets.cpp)
grep -q "build_page.cmake" <<<"$commands" || { echo "the page is not built before it is embedded:"; echo "$commands"; exit 1; }
grep -q -- "-DASSET_DIR=$clone/web/dist " <<<"$commands" || { echo "the embedded folder is not web/dist:"; echo "$commands"; exit 1; }

cmake --build "$build" --target ferrovanta_page >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
index=$clone/web/dist/index.html
[ -f "$index" ] || { echo "no page was built in web/dist"; exit 1; }
grep -q '<script type="module"[^>]*src="./index.js"' "$index" || { echo "web/dist/index.html is not the page's build:"; cat "$index"; exit 1; }
[ -f "$clone/web/dist/index.js" ] || { echo "web/dist has no index.js"; exit 1; }
echo "the page is built into web/dist before it is embedded"
