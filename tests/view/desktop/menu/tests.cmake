# The menu's tests run the real program state against the account-server stand-in and a
# local sshd, like the terminal's and the login page's tests.
tavrix_test_target(_program tst_menupage)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_core_model_registry tavrix_platform_secrets)
