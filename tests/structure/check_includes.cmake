# Checks the module graph from the sources' own #include "..." lines:
#   - common/ includes nothing of app/, gui/ or sim/;
#   - gui/ includes nothing of app/ or sim/, app/ nothing of gui/, and
#     neither reaches sim/ outside its tests and test support;
#   - sim/ includes no header of app/src or gui/src;
#   - sightui's layers go one way: gui/src/msg uses neither gui/src/common
#     nor gui/src/pages, gui/src/common uses no page (their tests may);
#   - inside gui/src/msg the layers go one way too: the transport (qel_msg*,
#     ui_codes.h), the model (ui_events, ui_status, ui_model, ui_pages,
#     ui_actions), the senders (ui_senders), then every other file, a
#     feature; a file includes no header of a layer after its own;
#   - a page includes no other page's header (one named *_page.h,
#     *_pages.h, *_menu.h or *_internal.h in gui/src/pages): only the files
#     of its own family, named with the same first word, include it; what
#     pages share lives in the GUI model;
#   - no two modules include each other, directly or round a longer loop
#     (tests and their support code sit above the modules and are left
#     out of this one).
# A module is the folder a header lives in; a tests/ folder belongs to the
# module above it. sightui's messaging runtime (gui/src/msg), its navigator
# and page helpers (gui/src/common) and its pages (gui/src/pages) are
# modules of their own, although they build into one library: the pages
# use the other two, the helpers use the messaging runtime, and the
# messaging runtime uses neither. Everything else under gui/src (start-up,
# which wires them together) is the module gui/src.
# Run: cmake -DSRC=<source tree> -P check_includes.cmake
if(NOT SRC)
  message(FATAL_ERROR "check_includes: pass -DSRC=<source tree>")
endif()
set(roots app common gui sim tests bench)

# Module of a path relative to SRC.
function(module_of rel out)
  get_filename_component(dir "${rel}" DIRECTORY)
  string(REGEX REPLACE "/tests(/.*)?$" "" dir "${dir}")
  if(dir MATCHES "^gui/src/(msg|common|pages)(/|$)")
    string(REGEX REPLACE "^(gui/src/[^/]+).*$" "\\1" dir "${dir}")
  elseif(dir MATCHES "^gui/src(/|$)" AND NOT dir MATCHES "^gui/src/tools")
    set(dir gui/src)
  endif()
  if(dir MATCHES "^gui/awtk(/|$)")
    set(dir gui/awtk)
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# Layer of a file of sightui's messaging runtime, by its name: 0 transport,
# 1 model, 2 senders, 3 features (anything not named here).
function(msg_layer name out)
  get_filename_component(stem "${name}" NAME_WE)
  if(stem MATCHES "^qel_msg" OR stem STREQUAL "ui_codes")
    set(layer 0)
  elseif(stem MATCHES "^ui_(events|status|model|pages|actions)$")
    set(layer 1)
  elseif(stem STREQUAL "ui_senders")
    set(layer 2)
  else()
    set(layer 3)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

# Files of the roots (relative to SRC) whose names end in one of the
# extensions.
function(files_of out)
  set(all "")
  foreach(r ${roots})
    set(patterns "")
    foreach(ext ${ARGN})
      list(APPEND patterns ${SRC}/${r}/*.${ext})
    endforeach()
    file(GLOB_RECURSE found RELATIVE ${SRC} ${patterns})
    list(APPEND all ${found})
  endforeach()
  set(${out} "${all}" PARENT_SCOPE)
endfunction()
files_of(headers h)
files_of(sources h c cpp)

set(failures "")
set(edges "")
set(nodes "")
foreach(src ${sources})
  module_of(${src} from)
  set(in_tests FALSE)
  if(src MATCHES "(^|/)(tests|test_support)/")
    set(in_tests TRUE)
  endif()
  file(STRINGS ${SRC}/${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    if(from STREQUAL "gui/src/msg" AND NOT in_tests AND EXISTS ${SRC}/gui/src/msg/${inc})
      msg_layer(${src} from_layer)
      msg_layer(${inc} inc_layer)
      if(inc_layer GREATER from_layer)
        list(APPEND failures "${src}: \"${inc}\": the messaging runtime's layers go one way (${from_layer} uses ${inc_layer})")
      endif()
    endif()
    if(from STREQUAL "gui/src/pages" AND NOT in_tests AND inc MATCHES "^[a-z]+_([a-z]+_)*(page|pages|menu|internal)\\.h$"
       AND EXISTS ${SRC}/gui/src/pages/${inc})
      get_filename_component(src_name ${src} NAME)
      string(REGEX REPLACE "_.*$" "" inc_family "${inc}")
      string(REGEX REPLACE "[_.].*$" "" src_family "${src_name}")
      if(NOT inc_family STREQUAL src_family)
        list(APPEND failures "${src}: \"${inc}\": a page includes no other page's header")
      endif()
    endif()
    # The header the name stands for: one beside the includer first, then
    # any whose path ends in the name.
    get_filename_component(src_dir ${src} DIRECTORY)
    if(EXISTS ${SRC}/${src_dir}/${inc})
      continue()
    endif()
    set(target "")
    foreach(h ${headers})
      if(h STREQUAL inc OR h MATCHES "/${inc}$")
        set(target ${h})
        module_of(${h} to)
        if(to STREQUAL from)
          break()
        endif()
      endif()
    endforeach()
    if(target STREQUAL "")
      continue() # a system or generated header
    endif()
    module_of(${target} to)
    if(to STREQUAL from)
      continue()
    endif()
    set(why "")
    if(from MATCHES "^common/" AND NOT to MATCHES "^common/")
      set(why "common/ uses nothing of app/, gui/ or sim/")
    elseif(from MATCHES "^gui/" AND to MATCHES "^app/")
      set(why "gui/ uses nothing of app/")
    elseif(from MATCHES "^app/" AND to MATCHES "^gui/")
      set(why "app/ uses nothing of gui/")
    elseif(from MATCHES "^(app|gui)/" AND to MATCHES "^sim/" AND NOT in_tests)
      set(why "only tests of app/ and gui/ use sim/")
    elseif(from MATCHES "^sim/" AND to MATCHES "^(app|gui)/src")
      set(why "sim/ includes no header of app/src or gui/src")
    elseif(from STREQUAL "gui/src/msg" AND to MATCHES "^gui/src/(common|pages)$" AND NOT in_tests)
      set(why "sightui's messaging runtime uses neither its helpers nor its pages")
    elseif(from STREQUAL "gui/src/common" AND to STREQUAL "gui/src/pages" AND NOT in_tests)
      set(why "sightui's helpers use none of its pages")
    endif()
    if(why)
      list(APPEND failures "${src}: \"${inc}\" (${to}): ${why}")
    endif()
    if(NOT in_tests AND NOT from MATCHES "^(tests|bench)(/|$)")
      list(APPEND edges "${from}>${to}")
      list(APPEND nodes ${from} ${to})
    endif()
  endforeach()
endforeach()

# Peel off modules that include no module left, then those no module left
# includes; whatever remains lies on a loop. peel(0) takes the edge's
# first end as the module and its second as the neighbour; peel(1) the
# other way round.
function(peel end)
  set(peeled TRUE)
  while(peeled)
    set(peeled FALSE)
    foreach(n ${left})
      set(free TRUE)
      foreach(e ${edges})
        string(REPLACE ">" ";" pair "${e}")
        list(GET pair ${end} self)
        if(NOT self STREQUAL n)
          continue()
        endif()
        math(EXPR other "1 - ${end}")
        list(GET pair ${other} neighbour)
        list(FIND left "${neighbour}" at)
        if(at GREATER -1)
          set(free FALSE)
          break()
        endif()
      endforeach()
      if(free)
        list(REMOVE_ITEM left ${n})
        set(peeled TRUE)
      endif()
    endforeach()
  endwhile()
  set(left "${left}" PARENT_SCOPE)
endfunction()
list(REMOVE_DUPLICATES edges)
list(REMOVE_DUPLICATES nodes)
set(left ${nodes})
peel(0)
peel(1)
foreach(e ${edges})
  string(REPLACE ">" ";" pair "${e}")
  list(GET pair 0 a)
  list(GET pair 1 b)
  list(FIND left ${a} ia)
  list(FIND left ${b} ib)
  if(ia GREATER -1 AND ib GREATER -1)
    list(APPEND failures "include loop: ${a} -> ${b}")
  endif()
endforeach()

if(DEFINED GRAPH)
  list(SORT edges)
  string(REPLACE ";" "\n" text "${edges}")
  file(WRITE ${GRAPH} "${text}\n")
endif()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "module boundaries crossed:\n  ${text}")
endif()
list(LENGTH edges n_edges)
list(LENGTH nodes n_nodes)
message(STATUS "module graph: ${n_nodes} modules, ${n_edges} include edges, no loop")
