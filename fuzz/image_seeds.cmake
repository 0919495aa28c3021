# Writes the seeds of fuzz_image_load whose headers claim more than its
# budget: image_seeds <corpus dir> <jpeg file>.
add_executable(image_seeds ${CMAKE_CURRENT_LIST_DIR}/image_seeds.cpp)
target_link_libraries(image_seeds PRIVATE morvane_writers)
morvane_place(image_seeds current)
