// Annotations for clang's -Wthread-safety analysis: what each lock guards and which locks a
// function requires or must not hold. Other compilers ignore them.
#pragma once

#if defined(__clang__)
#define FEEDPROBE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define FEEDPROBE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) FEEDPROBE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY FEEDPROBE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) FEEDPROBE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) FEEDPROBE_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) FEEDPROBE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) FEEDPROBE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) FEEDPROBE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) FEEDPROBE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) FEEDPROBE_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) FEEDPROBE_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) FEEDPROBE_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS FEEDPROBE_THREAD_ANNOTATION(no_thread_safety_analysis)
