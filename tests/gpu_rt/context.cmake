vorn_add_gtest(context_headless_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/context_headless_test.cpp
  LIBS vorn_gpu_rt vorn_gpu_headless)
vorn_add_gtest(context_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/context_test.cpp
  LIBS vorn_gpu_rt vorn_fake_gpu)
