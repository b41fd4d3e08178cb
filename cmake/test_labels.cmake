# Every test carries a label, so that a quick loop can run beside the full
# one: "unit" (native), "wine" (Windows, under Wine), "soak" (the long runs
# under load, which are also "wine") and "fuzz" (the bounded fuzz runs).
# "full_sweep" is the full allocation failure sweep of the largest rule sets
# (native, hours long) and of the whole sample of points under Wine
# (minutes): no other label has it, and scripts/test.sh leaves it out.
# "heap" (Windows) runs every Wine test program once more under Wine's heap
# checking (tests/heap_check); it has no other label.
# "wine_server_stress" (Windows) is the attack of 1024 keep-alive connections
# from one process: while the host made an instance for each connection, it
# at times ended Wine 8's own server (the host and the attacker then waited
# on it for ever). The host now holds a fixed count and one process 48 of
# them; scripts/test.sh runs it with the other Wine tests, under a time-out.
#
#   ctest --test-dir build/native -L unit -j$(nproc)
#   ctest --test-dir build/win32 -L wine -LE soak -j4
set(VYK_SOAK_TEST_FOLDERS attack_wine reliability_wine)
set(VYK_FULL_SWEEP_TEST_FOLDERS allocation_sweep_full allocation_faults_wine_full)
set(VYK_HEAP_CHECK_TEST_FOLDERS heap_check)
set(VYK_WINE_SERVER_STRESS_TEST_FOLDERS attack_wine_keep_alive)

# Labels the tests of one test folder (a folder of tests/, bench/ or fuzz/),
# those that gtest_discover_tests adds when the tests run included.
function(vyk_label_tests dir)
  get_filename_component(folder ${dir} NAME)
  get_filename_component(area ${dir} DIRECTORY)
  get_filename_component(area ${area} NAME)
  if(area STREQUAL "fuzz")
    set(labels fuzz)
  elseif(folder IN_LIST VYK_FULL_SWEEP_TEST_FOLDERS)
    set(labels full_sweep)
  elseif(folder IN_LIST VYK_HEAP_CHECK_TEST_FOLDERS)
    set(labels heap)
  elseif(folder IN_LIST VYK_WINE_SERVER_STRESS_TEST_FOLDERS)
    set(labels wine_server_stress)
  elseif(VYK_WINDOWS)
    set(labels wine)
    if(folder IN_LIST VYK_SOAK_TEST_FOLDERS)
      list(APPEND labels soak)
    endif()
  else()
    set(labels unit)
  endif()
  set_property(DIRECTORY ${dir} PROPERTY LABELS ${labels})
endfunction()
