# The forward road test opens tabs on a real record store with the program's adapters
# and master key.
tavrix_test_target(_program tst_portforwardengine)
target_link_libraries(${_program} PRIVATE tavrix_core_model_registry tavrix_platform_secrets)
