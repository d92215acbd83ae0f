# One switch puts the whole build under AddressSanitizer and
# UndefinedBehaviorSanitizer, or under ThreadSanitizer. A finding stops the
# program: nothing is reported and then ignored.
if(TSKELVAR_SANITIZE)
  set(_flags -fsanitize=${TSKELVAR_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_compile_options(${_flags})
  add_link_options(-fsanitize=${TSKELVAR_SANITIZE})
endif()
