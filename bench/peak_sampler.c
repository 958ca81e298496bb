/* Follows the web processes of one process session and reports the most
   memory the largest of them used.

     peak_sampler <pid file> <stop file> [interval ms]

   The pid file names a process of the session (bench/lib.sh's run_program
   writes it); the sampler waits for it.  Every interval (20 ms unless
   told) it reads, for each WebKitWebProcess of that session, the kernel's
   own resident peak (VmHWM, exact whatever the interval) and the
   proportional and private sizes from smaps_rollup (sampled: a peak
   between two samples is missed).  Once the stop file exists it prints

     hwm_kib pss_kib private_kib samples pid

   for the web process with the highest VmHWM (its PSS and private peaks
   beside it) and ends. */
#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define MAX_PROCS 16

struct peak {
  long pid;
  long hwm, pss, priv;
};

static struct peak procs[MAX_PROCS];
static int nprocs;

static int exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

static void sleep_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

/* The session id of `pid` (field 6 of /proc/pid/stat), or -1. */
static long session_of(long pid) {
  char path[64], buf[1024];
  snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = '\0';
  /* The command name may hold spaces and parentheses: fields follow the
     last ')'. */
  char *p = strrchr(buf, ')');
  long state_skip_pp, pgrp, sid;
  char state;
  if (!p || sscanf(p + 1, " %c %ld %ld %ld", &state, &state_skip_pp, &pgrp, &sid) != 4) return -1;
  return sid;
}

static int is_web_process(long pid) {
  char path[64], comm[64] = "";
  snprintf(path, sizeof path, "/proc/%ld/comm", pid);
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  if (!fgets(comm, sizeof comm, f)) comm[0] = '\0';
  fclose(f);
  return strncmp(comm, "WebKitWebProces", 15) == 0;
}

/* The value in kB of the line `key` in a /proc file, or -1. */
static long field_kib(const char *path, const char *key) {
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  char line[256];
  size_t klen = strlen(key);
  long value = -1, sum = 0;
  int found = 0;
  while (fgets(line, sizeof line, f)) {
    /* "Private" sums Private_Clean and Private_Dirty. */
    if (strncmp(line, key, klen) == 0 && (line[klen] == ':' || (strcmp(key, "Private") == 0 && line[klen] == '_'))) {
      char *colon = strchr(line, ':');
      if (colon) { sum += atol(colon + 1); found = 1; }
    }
  }
  fclose(f);
  if (found) value = sum;
  return value;
}

static struct peak *entry(long pid) {
  for (int i = 0; i < nprocs; i++)
    if (procs[i].pid == pid) return &procs[i];
  if (nprocs == MAX_PROCS) return NULL;
  procs[nprocs] = (struct peak){pid, 0, 0, 0};
  return &procs[nprocs++];
}

static void sample(long sid) {
  DIR *d = opendir("/proc");
  if (!d) return;
  struct dirent *e;
  while ((e = readdir(d))) {
    if (!isdigit((unsigned char)e->d_name[0])) continue;
    long pid = atol(e->d_name);
    if (!is_web_process(pid) || session_of(pid) != sid) continue;
    struct peak *p = entry(pid);
    if (!p) continue;
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/status", pid);
    long hwm = field_kib(path, "VmHWM");
    snprintf(path, sizeof path, "/proc/%ld/smaps_rollup", pid);
    long pss = field_kib(path, "Pss");
    long priv = field_kib(path, "Private");
    if (hwm > p->hwm) p->hwm = hwm;
    if (pss > p->pss) p->pss = pss;
    if (priv > p->priv) p->priv = priv;
  }
  closedir(d);
}

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: peak_sampler <pid file> <stop file> [interval ms]\n");
    return 2;
  }
  long interval = argc == 4 ? atol(argv[3]) : 20;
  if (interval <= 0) interval = 20;
  long sid = -1, samples = 0;
  while (!exists(argv[2])) {
    if (sid < 0) {
      FILE *f = fopen(argv[1], "r");
      long pid = 0;
      if (f) {
        if (fscanf(f, "%ld", &pid) != 1) pid = 0;
        fclose(f);
      }
      if (pid > 0) sid = session_of(pid);
    }
    if (sid > 0) {
      sample(sid);
      samples++;
    }
    sleep_ms(interval);
  }
  struct peak best = {0, 0, 0, 0};
  for (int i = 0; i < nprocs; i++)
    if (procs[i].hwm > best.hwm) best = procs[i];
  printf("%ld %ld %ld %ld %ld\n", best.hwm, best.pss, best.priv, samples, best.pid);
  return best.pid ? 0 : 1;
}
