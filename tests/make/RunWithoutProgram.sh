#!/bin/sh
# `make run` on a tree that holds no recorder program where the build puts
# it: the target fails and names the place it looked. The build step itself
# is left out (-o build), so the check takes no time and touches no tree.
set -u
source_dir=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
out=$(timeout 60 make -s -C "$source_dir" -o build run BUILD="$tree" 2>&1)
status=$?
echo "$out"
if [ "$status" -eq 0 ]; then
  echo "make run succeeded without a program" >&2
  exit 1
fi
case $out in
  *"No recorder program at $tree/recorder/app/norvista"*) ;;
  *) echo "make run did not name the missing program" >&2; exit 1 ;;
esac
if [ -e "$tree/demo-home" ]; then
  echo "make run made a demo folder without a program" >&2
  exit 1
fi
