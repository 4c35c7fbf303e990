// Options of the thread sanitizer for the view tests. Qt is not
// instrumented: what its own worker threads (image conversion, painting)
// do inside it cannot be followed, so calls made from inside its modules
// are left out of the analysis. Our code is followed completely.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}
#endif
