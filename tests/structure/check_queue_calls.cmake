# sightd's queue calls (msgget, msgsnd, msgrcv, msgctl) live in one client,
# common/msgq, whose header states what each failure means; every other
# source of sightd and of the shared code sends, receives, opens and
# removes through it. Tests, and the peers that play the other programs,
# are left out: they talk to the queues as those programs would.
# Run: cmake -DSRC=<source tree> -P check_queue_calls.cmake
if(NOT SRC)
  message(FATAL_ERROR "check_queue_calls: pass -DSRC=<source tree>")
endif()
file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/app/*.cpp" "${SRC}/app/*.h" "${SRC}/common/*.cpp"
     "${SRC}/common/*.h")
set(failures "")
foreach(rel IN LISTS sources)
  if(rel MATCHES "(^|/)tests/" OR rel MATCHES "^common/msgq/")
    continue()
  endif()
  file(STRINGS "${SRC}/${rel}" lines REGEX "(^|[^_A-Za-z0-9])msg(get|snd|rcv|ctl)[ \t]*\\(")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND failures "\n  ${rel}: ${line}")
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "queue calls outside common/msgq:${failures}")
endif()
