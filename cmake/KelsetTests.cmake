# Every test carries ctest labels, and scripts/test chooses each pass by them,
# never by a list of names:
#   sanitize    rerun in the AddressSanitizer and UBSan build
#   nosanitize  not in that build; the reason stands beside the test
#   fuzz        a libFuzzer run of the clang build (KELSET_FUZZ), sanitized itself
#   i386        built and run in the i386 build, under qemu-i386
#   widget      Qt widgets on the offscreen platform
#   xvfb        a real X server: Xvfb, with openbox where it needs a window manager
#   klvsim      klvsim itself
#   tapscope    Tapscope and its test touch device
# Each test names one of sanitize, nosanitize and fuzz. Register tests with
#   kelset_gtest(TARGET LABELS label... [gtest_discover_tests options])
#   kelset_test(NAME name LABELS label... COMMAND ... [add_test options])
# and set their other properties as usual. The configure fails on any test
# registered otherwise. For each label L, the target tests-L builds what its
# tests run (scripts/test builds tests-i386 for i386).
include_guard(GLOBAL)
include(GoogleTest)

set(KELSET_TEST_LABELS sanitize nosanitize fuzz i386 widget xvfb klvsim tapscope)

# The labels at the front of ARGN; the rest in <prefix>_REST.
function(_kelset_take_labels what prefix)
  set(args ${ARGN})
  list(POP_FRONT args keyword)
  if(NOT keyword STREQUAL "LABELS")
    message(FATAL_ERROR "${what}: LABELS must come first (one of sanitize, nosanitize, fuzz)")
  endif()
  set(labels)
  while(args)
    list(GET args 0 word)
    if(NOT word IN_LIST KELSET_TEST_LABELS)
      break()
    endif()
    list(APPEND labels ${word})
    list(POP_FRONT args)
  endwhile()
  if(args)
    list(GET args 0 word)
    if(word MATCHES "^[a-z0-9_-]+$")
      message(FATAL_ERROR "${what}: unknown label '${word}' (known: ${KELSET_TEST_LABELS})")
    endif()
  endif()
  set(passes ${labels})
  list(FILTER passes INCLUDE REGEX "^(sanitize|nosanitize|fuzz)$")
  list(LENGTH passes n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${what}: labels '${labels}' need exactly one of sanitize, nosanitize "
                        "and fuzz (known labels: ${KELSET_TEST_LABELS})")
  endif()
  set(${prefix}_LABELS ${labels} PARENT_SCOPE)
  set(${prefix}_REST ${args} PARENT_SCOPE)
endfunction()

# tests-<label> for each label builds the targets given.
function(_kelset_label_targets labels)
  set(deps)
  foreach(t ${ARGN})
    if(TARGET ${t})
      get_target_property(imported ${t} IMPORTED)
      if(NOT imported)
        list(APPEND deps ${t})
      endif()
    endif()
  endforeach()
  foreach(l ${labels})
    if(NOT TARGET tests-${l})
      add_custom_target(tests-${l})
    endif()
    if(deps)
      add_dependencies(tests-${l} ${deps})
    endif()
  endforeach()
endfunction()

function(kelset_gtest target)
  _kelset_take_labels("${target}" arg ${ARGN})
  set(list_var ${target}_TESTS)
  list(FIND arg_REST TEST_LIST at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET arg_REST ${at} list_var)
  endif()
  list(FIND arg_REST LABELS at)
  if(at GREATER_EQUAL 0)
    message(FATAL_ERROR "${target}: labels go in kelset_gtest's LABELS, not in PROPERTIES")
  endif()

  get_property(before DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  gtest_discover_tests(${target} ${arg_REST})
  get_property(after DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(LENGTH before n)
  list(SUBLIST after ${n} -1 added)
  set_property(GLOBAL APPEND PROPERTY KELSET_LABELLED_INCLUDES ${added})

  # gtest_discover_tests would pass a list of labels split into words; the
  # discovered tests get theirs after their own file has listed them. A test
  # executable not built is its NOT_BUILT stand-in, labelled so that its
  # pass fails on it rather than pass without it.
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${id}_labels.cmake)
  file(WRITE ${file}
       "if(DEFINED ${list_var})\n"
       "  if(${list_var})\n"
       "    set_tests_properties(\${${list_var}} PROPERTIES LABELS [==[${arg_LABELS}]==])\n"
       "  endif()\n"
       "else()\n"
       "  set_tests_properties(${target}_NOT_BUILT PROPERTIES LABELS [==[${arg_LABELS}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  set_property(GLOBAL APPEND PROPERTY KELSET_LABELLED_INCLUDES ${file})
  _kelset_label_targets("${arg_LABELS}" ${target})
endfunction()

function(kelset_test keyword name)
  if(NOT keyword STREQUAL "NAME")
    message(FATAL_ERROR "kelset_test(NAME name LABELS ... COMMAND ...)")
  endif()
  _kelset_take_labels("${name}" arg ${ARGN})
  add_test(NAME ${name} ${arg_REST})
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
  set_property(GLOBAL APPEND PROPERTY KELSET_LABELLED_TESTS "${CMAKE_CURRENT_SOURCE_DIR}|${name}")

  # What the command runs: a target named as the program, and the targets of
  # its $<TARGET_FILE:...> arguments.
  set(deps)
  list(FIND arg_REST COMMAND at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET arg_REST ${at} program)
    list(APPEND deps ${program})
  endif()
  string(REGEX MATCHALL [[\$<TARGET_FILE:[^>]+>]] files "${arg_REST}")
  foreach(f ${files})
    string(REGEX REPLACE [[^\$<TARGET_FILE:(.+)>$]] [[\1]] t "${f}")
    list(APPEND deps ${t})
  endforeach()
  _kelset_label_targets("${arg_LABELS}" ${deps})
endfunction()

function(_kelset_check_dir dir)
  get_property(labelled GLOBAL PROPERTY KELSET_LABELLED_TESTS)
  get_property(includes GLOBAL PROPERTY KELSET_LABELLED_INCLUDES)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  foreach(t ${tests})
    if(NOT "${dir}|${t}" IN_LIST labelled)
      message(SEND_ERROR "test ${t} (${dir}) has no labels: add it with kelset_test")
    endif()
  endforeach()
  get_property(files DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES)
  foreach(f ${files})
    if(NOT f IN_LIST includes)
      message(SEND_ERROR "tests of ${f} (${dir}) have no labels: discover them with kelset_gtest")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s ${subdirs})
    _kelset_check_dir(${s})
  endforeach()
endfunction()

function(kelset_check_test_labels)
  _kelset_check_dir(${CMAKE_SOURCE_DIR})
endfunction()

# Once the whole tree is read.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kelset_check_test_labels)
