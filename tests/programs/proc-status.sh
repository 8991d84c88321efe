# Sourced by the program scripts: what /proc says of a process.
#   proc_mask PID KEY  the hex mask KEY ("SigIgn", "SigCgt") of its status
#                      in $mask; false once it has ended (a zombie has)
#   first_child PID    its first child in $child; false when it has none
proc_mask() {
  local key value
  mask=
  while read -r key value; do
    case $key in
      State:) [ "${value%% *}" = Z ] && return 1 ;;
      "$2:") mask=$value; return 0 ;;
    esac
  done 2> /dev/null < "/proc/$1/status"
  return 1
}
first_child() {
  local list
  child=
  for list in /proc/"$1"/task/*/children; do
    read -r child _ 2> /dev/null < "$list"
    [ -n "$child" ] && return 0
  done
  return 1
}
