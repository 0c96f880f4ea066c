if(VARNEL_SANITIZE)
  add_compile_options(-fsanitize=${VARNEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VARNEL_SANITIZE})
endif()
