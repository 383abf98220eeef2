#include "binaires/filtre_appels.hpp"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace vireol {

namespace {

#if defined(__x86_64__)
constexpr uint32_t architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t architecture = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t architecture = 0;  // not known: no filter
#endif

// The low 32 bits of an argument (socket's family and ioctl's request are ints: the kernel
// ignores the high ones).
constexpr uint32_t argument_bas(int i) {
  return static_cast<uint32_t>(offsetof(seccomp_data, args) + static_cast<size_t>(i) * 8
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                               + 4
#endif
  );
}

sock_filter charger(uint32_t position) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, position); }
sock_filter rendre(uint32_t valeur) { return BPF_STMT(BPF_RET | BPF_K, valeur); }
// When the value loaded equals `k`: the next instruction, else the one after it.
sock_filter si_egal(uint32_t k) { return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, 0, 1); }

constexpr uint32_t permis = SECCOMP_RET_ALLOW;
constexpr uint32_t refuse = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
constexpr uint32_t interdit = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
// What the program may take for a kernel without the call, and do without.
constexpr uint32_t absent = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);

// The calls no converter needs and that lead out of a job: the kernel's shared rings (whose
// operations make sockets and open files beyond this filter), keys, other processes' memory,
// namespaces and mounts, the kernel's programs and counters, System V's shared memory, queues and
// semaphores (the session's window pictures among them).
constexpr long appels_interdits[] = {
    SYS_keyctl,       SYS_add_key,        SYS_request_key,       SYS_ptrace,
    SYS_process_vm_readv, SYS_process_vm_writev, SYS_pidfd_getfd, SYS_unshare,
    SYS_setns,        SYS_mount,          SYS_umount2,           SYS_pivot_root,
    SYS_open_tree,    SYS_move_mount,     SYS_fsopen,            SYS_fsconfig,
    SYS_fsmount,      SYS_fspick,         SYS_mount_setattr,     SYS_bpf,
    SYS_perf_event_open, SYS_shmget,      SYS_shmat,             SYS_shmdt,
    SYS_shmctl,       SYS_msgget,         SYS_msgsnd,            SYS_msgrcv,
    SYS_msgctl,       SYS_semget,         SYS_semop,             SYS_semtimedop,
    SYS_semctl};
// clone3 passes its flags in memory, where a filter cannot read them: a program told it is
// missing falls back on clone, whose flags are read.
constexpr long appels_absents[] = {SYS_io_uring_setup, SYS_io_uring_enter, SYS_io_uring_register,
                                   SYS_clone3};

constexpr uint32_t espaces_de_noms = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                     CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

}  // namespace

FiltreAppels preparer_filtre(bool sockets_unix, bool troncage) {
  FiltreAppels f;
  if (architecture == 0) return f;
  auto& i = f.instructions;
  // Another calling convention than this program's (32-bit calls on a 64-bit kernel) would
  // number the calls otherwise: the program is killed.
  i.push_back(charger(offsetof(seccomp_data, arch)));
  i.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0));
  i.push_back(rendre(SECCOMP_RET_KILL_PROCESS));
  i.push_back(charger(offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
  // The x32 calls share the numbers with a bit set.
  i.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1));
  i.push_back(rendre(refuse));
#endif
  for (long appel : appels_interdits) {
    i.push_back(si_egal(static_cast<uint32_t>(appel)));
    i.push_back(rendre(interdit));
  }
  for (long appel : appels_absents) {
    i.push_back(si_egal(static_cast<uint32_t>(appel)));
    i.push_back(rendre(absent));
  }
  if (troncage) {
    i.push_back(si_egal(SYS_truncate));
    i.push_back(rendre(interdit));
  }
  // clone(): threads and processes, never in namespaces of their own.
  i.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 4));
  i.push_back(charger(argument_bas(0)));
  i.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, espaces_de_noms, 0, 1));
  i.push_back(rendre(interdit));
  i.push_back(rendre(permis));
  // socket(): Unix sockets for a program that makes its own (in its namespaces), no other family
  // (Internet, netlink, vsock, packet…) for any.
  i.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 4));
  i.push_back(charger(argument_bas(0)));
  i.push_back(si_egal(AF_UNIX));
  i.push_back(rendre(sockets_unix ? permis : refuse));
  i.push_back(rendre(refuse));
  // socketpair(): a pair of Unix sockets joined to each other reaches nothing else.
  i.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socketpair, 0, 4));
  i.push_back(charger(argument_bas(0)));
  i.push_back(si_egal(AF_UNIX));
  i.push_back(rendre(permis));
  i.push_back(rendre(refuse));
  // ioctl(): never into a terminal's input, never the console's.
  i.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0, 5));
  i.push_back(charger(argument_bas(1)));
  i.push_back(si_egal(TIOCSTI));
  i.push_back(rendre(refuse));
  i.push_back(si_egal(TIOCLINUX));
  i.push_back(rendre(refuse));
  i.push_back(rendre(permis));
  return f;
}

int appliquer_filtre(const FiltreAppels& filtre) {
  if (filtre.instructions.empty()) return 0;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  const sock_fprog programme{static_cast<unsigned short>(filtre.instructions.size()),
                             const_cast<sock_filter*>(filtre.instructions.data())};
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0U, &programme) != 0) return errno;
  return 0;
}

}  // namespace vireol
