vorn_add_gtest(wgsl_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wgsl_text_test.cpp
  LIBS vorn_gpu_rt vorn_gpu_headless)
