# The long-link test puts the benchmarks' delay relay between the client and the sshd.
tavrix_test_target(_program tst_SshLongLink)
target_link_libraries(${_program} PRIVATE tavrix_bench_common)
