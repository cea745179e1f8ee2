#!/bin/sh
# The plug-in's code holds no system-call instruction of its own, so it can
# reach the kernel only through the libc functions it imports; the allocation
# test interposes every one of those that can.
# Usage: check_no_raw_syscalls.sh OBJDUMP LIBRARY
set -eu
objdump=$1
lib=$2
found=$("$objdump" -d --no-show-raw-insn "$lib" |
  grep -E '	(syscall|sysenter|svc|swi)([ 	]|$)|	int[ 	]+\$0x80' || true)
if [ -n "$found" ]; then
  echo "system-call instructions in $lib:"; echo "$found"; exit 1
fi
echo "ok: no system-call instruction in $lib"
