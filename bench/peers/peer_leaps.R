# leaps' exhaustive search (branch and bound) on the search data sets: one line per set,
#   leaps NAME SECONDS COLUMNS
# the time per regsubsets call in the fastest of three batches of calls, and the best selection of K columns as 0-based
# column numbers, ascending, joined by commas.
suppressMessages(library(leaps))
args <- commandArgs(trailingOnly = TRUE)
data <- args[1]
sets <- read.table(file.path(data, "datasets.txt"), stringsAsFactors = FALSE)
for (i in seq_len(nrow(sets))) {
  if (!(sets[i, 2] %in% c("search", "wide"))) next
  name <- sets[i, 1]; n <- sets[i, 3]; N <- sets[i, 4]; k <- sets[i, 5]
  x <- matrix(readBin(file.path(data, paste0(name, ".x")), "double", n * N, 8, endian = "little"),
              nrow = N, ncol = n, byrow = TRUE)
  y <- readBin(file.path(data, paste0(name, ".y")), "double", N, 8, endian = "little")
  # The clock ticks in milliseconds: time batches of calls and keep the fastest batch's
  # time per call.
  fit <- regsubsets(x, y, nvmax = k, nbest = 1, method = "exhaustive")
  calls <- 1
  repeat {
    t <- system.time(for (r in seq_len(calls)) regsubsets(x, y, nvmax = k, nbest = 1, method = "exhaustive"))[["elapsed"]]
    if (t >= 0.2) break
    calls <- calls * 4
  }
  best <- t / calls
  for (b in 1:2) {
    t <- system.time(for (r in seq_len(calls)) regsubsets(x, y, nvmax = k, nbest = 1, method = "exhaustive"))[["elapsed"]]
    best <- min(best, t / calls)
  }
  which <- summary(fit)$which[k, -1]
  cat(sprintf("leaps %s %.6f %s\n", name, best, paste(which(which) - 1, collapse = ",")))
}
