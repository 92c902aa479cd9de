# One interface target carries every compiler option; every target links it.
add_library(stavrel_settings INTERFACE)
target_compile_options(stavrel_settings INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Wold-style-cast)
target_compile_definitions(stavrel_settings INTERFACE QT_NO_CAST_FROM_ASCII)
if(STAVREL_WERROR)
  target_compile_options(stavrel_settings INTERFACE -Werror)
  target_compile_definitions(stavrel_settings INTERFACE _GLIBCXX_ASSERTIONS)
endif()
if(STAVREL_SANITIZE)
  target_compile_options(stavrel_settings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(stavrel_settings INTERFACE -fsanitize=address,undefined)
endif()
