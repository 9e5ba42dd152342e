# The forward road test opens tabs on a real record store with the program's adapters
# and master key.
target_link_libraries(tst_portforwardengine PRIVATE tavrix_core_model_registry tavrix_platform_secrets)
