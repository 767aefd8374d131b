#!/bin/sh
# Writes a language file: the caption template, then [proto] with one name per
# port number, the first that the services database gives for it.
# usage: add_port_names.sh TEMPLATE SERVICES OUTPUT
set -eu
{
  cat "$1"
  echo "[proto]"
  awk '!/^[[:space:]]*#/ && NF >= 2 {
         split($2, pair, "/")
         if ((pair[2] == "tcp" || pair[2] == "udp") && !(pair[1] in named)) { named[pair[1]] = $1; order[++n] = pair[1] }
       }
       END { for (i = 1; i <= n; i++) print order[i] "=" named[order[i]] }' "$2"
} > "$3.tmp"
mv "$3.tmp" "$3"
