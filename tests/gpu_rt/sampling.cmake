vorn_add_gtest(sampling_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sampling_test.cpp
  LIBS vorn_gpu_rt vorn_gpu_headless)
