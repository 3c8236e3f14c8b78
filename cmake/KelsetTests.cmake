# Every test carries ctest labels, and scripts/test chooses each pass by them,
# never by a list of names:
#   sanitize  rerun in the AddressSanitizer and UBSan build
#   no-asan   not in that build; the reason stands beside the test
#   fuzz      a libFuzzer run of the clang build (KELSET_FUZZ), sanitized itself
#   i386      built and run in the i386 build, under qemu-i386
#   widget    Qt widgets on the offscreen platform
#   xvfb      a real X server: Xvfb, with openbox where it needs a window manager
#   klvsim    klvsim itself
#   tapscope  Tapscope and its test touch device
# Each test names one of sanitize, no-asan and fuzz. Register tests with
#   kelset_gtest(TARGET LABELS label... [gtest_discover_tests options])
#   kelset_test(NAME name LABELS label... [DEPENDS target...] COMMAND ... [add_test options])
# and set their other properties as usual; the configure fails on a test
# registered otherwise. For each label L the target tests-L builds what its
# tests run (scripts/test builds tests-sanitize for ASan, tests-i386 for i386).
# ctest -L takes a regular expression: -L '^sanitize$' is the pass exactly.
include_guard(GLOBAL)
include(GoogleTest)

set(KELSET_TEST_LABELS sanitize no-asan fuzz i386 widget xvfb klvsim tapscope)

# Known labels, and exactly one of the three that say which pass runs it.
function(_kelset_check_labels what labels)
  foreach(l ${labels})
    if(NOT l IN_LIST KELSET_TEST_LABELS)
      message(FATAL_ERROR "${what}: unknown label '${l}' (known: ${KELSET_TEST_LABELS})")
    endif()
  endforeach()
  set(passes ${labels})
  list(FILTER passes INCLUDE REGEX "^(sanitize|no-asan|fuzz)$")
  list(LENGTH passes n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${what}: labels '${labels}' need exactly one of sanitize, no-asan and fuzz")
  endif()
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

# The arguments are taken with PARSE_ARGV, which keeps a ";" inside one (a
# shell command's) rather than split the argument there.
function(kelset_gtest target)
  set(flags NO_PRETTY_TYPES NO_PRETTY_VALUES)
  set(single TEST_PREFIX TEST_SUFFIX TEST_FILTER WORKING_DIRECTORY TEST_LIST DISCOVERY_TIMEOUT
             XML_OUTPUT_DIR DISCOVERY_MODE)
  cmake_parse_arguments(PARSE_ARGV 1 arg "${flags}" "${single}" "LABELS;EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${target}: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  _kelset_check_labels("${target}" "${arg_LABELS}")
  if("LABELS" IN_LIST arg_PROPERTIES)
    message(FATAL_ERROR "${target}: labels go in kelset_gtest's LABELS, not in PROPERTIES")
  endif()
  set(pass)
  foreach(f ${flags})
    if(arg_${f})
      list(APPEND pass ${f})
    endif()
  endforeach()
  foreach(o ${single})
    if(DEFINED arg_${o})
      list(APPEND pass ${o} "${arg_${o}}")
    endif()
  endforeach()
  if(DEFINED arg_EXTRA_ARGS)
    list(APPEND pass EXTRA_ARGS ${arg_EXTRA_ARGS})
  endif()
  if(DEFINED arg_PROPERTIES)
    list(APPEND pass PROPERTIES ${arg_PROPERTIES})
  endif()
  set(list_var ${target}_TESTS)
  if(DEFINED arg_TEST_LIST)
    set(list_var ${arg_TEST_LIST})
  endif()

  get_property(before DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  gtest_discover_tests(${target} ${pass})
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

function(kelset_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY"
                        "LABELS;DEPENDS;COMMAND;CONFIGURATIONS")
  if(NOT arg_NAME OR NOT arg_COMMAND OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kelset_test(NAME name LABELS ... [DEPENDS ...] COMMAND ...): "
                        "${arg_NAME} ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(name ${arg_NAME})
  _kelset_check_labels("${name}" "${arg_LABELS}")
  set(options)
  if(arg_COMMAND_EXPAND_LISTS)
    list(APPEND options COMMAND_EXPAND_LISTS)
  endif()
  if(DEFINED arg_WORKING_DIRECTORY)
    list(APPEND options WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
  endif()
  if(DEFINED arg_CONFIGURATIONS)
    list(APPEND options CONFIGURATIONS ${arg_CONFIGURATIONS})
  endif()
  add_test(NAME ${name} COMMAND ${arg_COMMAND} ${options})
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
  set_property(GLOBAL APPEND PROPERTY KELSET_LABELLED_TESTS "${CMAKE_CURRENT_SOURCE_DIR}|${name}")

  # What the command runs: a target named as the program, the targets of its
  # $<TARGET_FILE:...> arguments, and those a script runs (DEPENDS).
  list(GET arg_COMMAND 0 program)
  set(deps ${program} ${arg_DEPENDS})
  string(REGEX MATCHALL [[\$<TARGET_FILE:[^>]+>]] files "${arg_COMMAND}")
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
