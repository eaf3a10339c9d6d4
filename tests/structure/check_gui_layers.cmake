# The module check over small trees of sightui's three layers: an include
# loop among gui/src/msg, gui/src/common and gui/src/pages fails it, so
# does a lower layer that reaches up without a loop, and the layering
# pages -> common -> msg passes.
# Run: cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch folder> -P check_gui_layers.cmake
cmake_policy(SET CMP0007 NEW)
if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "check_gui_layers: pass -DCHECK=<check_includes.cmake> -DWORK=<scratch folder>")
endif()

# Each case: name, expected ("loop", "up", "page", "msg" or "ok"), then
# file:included-header pairs.
set(cases
  "msg and common include each other|loop|gui/src/msg/m.h:c.h|gui/src/common/c.h:m.h"
  "common, pages and msg round a loop|loop|gui/src/common/c.h:p.h|gui/src/pages/p.h:m.h|gui/src/msg/m.h:c.h"
  "the navigator opens pages|loop|gui/src/common/nav.cpp:p.h|gui/src/common/c.h:|gui/src/pages/p.h:c.h"
  "msg reaches the navigator|up|gui/src/msg/m.cpp:nav.h|gui/src/common/nav.h:"
  "a helper reaches a page|up|gui/src/common/c.cpp:p.h|gui/src/pages/p.h:"
  "a menu includes the home page's header|page|gui/src/pages/main_menu.cpp:home_page.h|gui/src/pages/home_page.h:"
  "a page includes another's internals|page|gui/src/pages/zero_pages.cpp:home_page_internal.h|gui/src/pages/home_page_internal.h:"
  "a page family and its helpers|ok|gui/src/pages/home_keys.cpp:home_page_internal.h|gui/src/pages/home_page_internal.h:home_page.h|gui/src/pages/home_page.h:|gui/src/pages/zero_dist.cpp:zero_pages.h|gui/src/pages/zero_pages.h:|gui/src/pages/lrf_menu.cpp:pages.h|gui/src/pages/pages.h:|gui/src/pages/ballistic_menu.cpp:digit_editor.h|gui/src/pages/digit_editor.h:"
  "the dispatch calls the mirrors|msg|gui/src/msg/qel_msg_dispatch.cpp:ui_status.h|gui/src/msg/ui_status.h:"
  "the mirrors call a sender|msg|gui/src/msg/ui_status.cpp:ui_senders.h|gui/src/msg/ui_senders.h:"
  "a sender calls a feature|msg|gui/src/msg/ui_senders.cpp:vesk_lrf_ui.h|gui/src/msg/vesk_lrf_ui.h:"
  "the messaging layers one way|ok|gui/src/msg/ui_reports.cpp:ui_senders.h|gui/src/msg/ui_senders.h:ui_codes.h|gui/src/msg/ui_senders.cpp:ui_status.h|gui/src/msg/ui_status.h:ui_events.h|gui/src/msg/ui_events.h:|gui/src/msg/ui_codes.h:|gui/src/msg/ui_status.cpp:qel_msg.h|gui/src/msg/qel_msg.h:"
  "pages over common over msg|ok|gui/src/pages/p.h:c.h|gui/src/pages/p.cpp:m.h|gui/src/common/c.h:m.h|gui/src/msg/m.h:"
  "start-up wires all three|ok|gui/src/app.cpp:p.h|gui/src/app.h:m.h|gui/src/pages/p.h:c.h|gui/src/common/c.h:|gui/src/msg/m.h:")
set(failures "")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(POP_FRONT parts name expected)
  set(root "${WORK}/check_gui_layers")
  file(REMOVE_RECURSE "${root}")
  foreach(p IN LISTS parts)
    string(REPLACE ":" ";" fi "${p}")
    list(GET fi 0 file)
    list(LENGTH fi n)
    set(text "")
    if(n GREATER 1)
      list(GET fi 1 inc)
      if(inc)
        set(text "#include \"${inc}\"\n")
      endif()
    endif()
    file(WRITE "${root}/${file}" "${text}")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${root} -P ${CHECK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${root}")
  if(expected STREQUAL "loop" AND (rc EQUAL 0 OR NOT err MATCHES "include loop: gui/src/(msg|common|pages) -> "))
    list(APPEND failures "${name}: the loop was not reported (${err}${out})")
  elseif(expected STREQUAL "up" AND (rc EQUAL 0 OR NOT err MATCHES "gui/src/(msg|common)/[^:]+: \"[^\"]+\" \\(gui/src/(common|pages)\\)"))
    list(APPEND failures "${name}: the upward include was not reported (${err}${out})")
  elseif(expected STREQUAL "msg" AND (rc EQUAL 0 OR NOT err MATCHES "the messaging runtime's layers go one way"))
    list(APPEND failures "${name}: the messaging layer's include was not reported (${err}${out})")
  elseif(expected STREQUAL "page" AND (rc EQUAL 0 OR NOT err MATCHES "a page includes no other page's header"))
    list(APPEND failures "${name}: the page's include was not reported (${err}${out})")
  elseif(expected STREQUAL "ok" AND NOT rc EQUAL 0)
    list(APPEND failures "${name}: failed without a loop (${err})")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "check_gui_layers:\n  ${text}")
endif()
