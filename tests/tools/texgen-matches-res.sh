#!/usr/bin/env bash
# The committed textures are exactly what the generator makes: regenerates them into a
# scratch directory and compares byte for byte.
# Usage: texgen-matches-res.sh <isles_texgen> <res directory>
set -euo pipefail
generator="$1"
res="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$generator" "$scratch"
status=0
for file in island1.png island2.png island3Down.png noiseTexture.png brick1.dds mana.png; do
    if ! cmp -s "$scratch/$file" "$res/$file"; then
        echo "res/$file differs from the generator's output; build isles_regenerate_textures" >&2
        status=1
    fi
done
exit $status
