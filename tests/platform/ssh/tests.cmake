# The long-link tests put the benchmarks' delay relay between the client and the sshd.
foreach(_name tst_SshLongLink tst_SftpClient)
    tavrix_test_target(_program ${_name})
    target_link_libraries(${_program} PRIVATE tavrix_bench_common)
endforeach()
