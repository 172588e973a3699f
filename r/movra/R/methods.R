# Methods of a fitted model (class "movra"): the tables of csv/ as data frames.

# The covariate columns of a table: a table by covariate combination starts
# with them (after `group` in transitions.csv), before its first coordinate.
covariate_columns <- function(d) {
  n <- setdiff(names(d), "group")
  first <- match(TRUE, n %in% .movra_table_columns)
  if (is.na(first)) character() else n[seq_len(first - 1L)]
}

print.movra <- function(x, ...) {
  f <- x$fit
  cat("Movra fit of", x$parfile, "\n")
  cat(sprintf("  %d individuals, %d parameters (%d free), -2 log L %.4f, AIC %.4f\n",
              f$individuals, f$parameters, f$free_parameters, f$minus_two_log_likelihood, f$aic))
  cat("  ", verdicts(f), "\n", sep = "")
  cat("  tables:", paste(x$tables, collapse = ", "), "\n")
  invisible(x)
}

verdicts <- function(f) {
  conv <- if (isTRUE(f$converged)) "converged" else "did not converge"
  hess <- if (!isTRUE(f$hessian_computed)) "Hessian not computed"
          else if (isTRUE(f$hessian_positive_definite)) "Hessian positive definite"
          else "Hessian NOT positive definite: standard errors not valid"
  paste0("the minimiser ", conv, "; ", hess)
}

summary.movra <- function(object, ...) {
  e <- object$estimates
  cols <- intersect(c("from", "to", "term", "label", "estimate", "se", "lower", "upper",
                      "p_value", "odds_ratio", "role"), names(e))
  structure(list(estimates = e[, cols], fit = object$fit, verdicts = verdicts(object$fit),
                 parfile = object$parfile), class = "summary.movra")
}

print.summary.movra <- function(x, digits = 4, ...) {
  cat("Movra fit of", x$parfile, "\n\n")
  e <- x$estimates
  num <- vapply(e, is.numeric, logical(1))
  e[num] <- lapply(e[num], signif, digits = digits)
  print(e, row.names = FALSE)
  f <- x$fit
  cat(sprintf("\n-2 log L %.4f on %d free parameters; AIC %.4f; BIC %.4f\n",
              f$minus_two_log_likelihood, f$free_parameters, f$aic, f$bic))
  cat(x$verdicts, "\n")
  invisible(x)
}

coef.movra <- function(object, ...) setNames(object$estimates$estimate, object$estimates$label)

vcov.movra <- function(object, ...) {
  labels <- object$estimates$label
  cv <- object$covariance
  m <- matrix(NA_real_, length(labels), length(labels), dimnames = list(labels, labels))
  i <- match(cv$label_i, labels)
  j <- match(cv$label_j, labels)
  m[cbind(i, j)] <- cv$value
  m[cbind(j, i)] <- cv$value
  m
}

logLik.movra <- function(object, ...) {
  f <- object$fit
  structure(-f$minus_two_log_likelihood / 2, df = f$free_parameters, nobs = f$individuals,
            class = "logLik")
}

nobs.movra <- function(object, ...) object$fit$individuals

# Rows of `d` whose column `col` is among `keep` (all when keep is NULL).
filter_rows <- function(d, col, keep) {
  if (is.null(keep) || !col %in% names(d)) return(d)
  d[as.character(d[[col]]) %in% as.character(keep), , drop = FALSE]
}

expectancies <- function(fit, ages = NULL, from = NULL) {
  d <- fit$expectancies
  if (is.null(d)) stop("this run wrote no expectancies", call. = FALSE)
  d <- filter_rows(filter_rows(d, "age", ages), "from", from)
  rownames(d) <- NULL
  d
}

prevalences <- function(fit, ages = NULL) {
  st <- fit$prevalence_stable
  ob <- fit$prevalence_observed
  if (is.null(st) || is.null(ob)) stop("this run wrote no prevalences", call. = FALSE)
  keys <- intersect(names(st), c(covariate_columns(st), "age", "state"))
  st <- st[, c(keys, "prevalence", "se", "lower", "upper")]
  names(st)[names(st) == "prevalence"] <- "stable"
  ob <- ob[, c(keys, "prevalence", "count", "total")]
  names(ob)[names(ob) == "prevalence"] <- "observed"
  d <- merge(st, ob, by = keys, all = TRUE, sort = FALSE)
  d <- d[do.call(order, unname(as.list(d[keys]))), , drop = FALSE]
  d <- filter_rows(d, "age", ages)
  rownames(d) <- NULL
  d
}

probabilities <- function(fit, type = c("onestep", "hstep")) {
  type <- match.arg(type)
  d <- fit[[paste0("probabilities_", type)]]
  if (is.null(d)) stop("this run wrote no ", type, " probabilities", call. = FALSE)
  d
}

# The key of each covariate combination of `d`, as "V1 = 0, V2 = 1".
group_labels <- function(d, covs) {
  if (!length(covs)) return(rep("all", nrow(d)))
  do.call(paste, c(lapply(covs, function(v) paste(v, "=", d[[v]])), sep = ", "))
}

plot.movra <- function(x, which = c("expectancies", "prevalences"), ...) {
  which <- match.arg(which)
  if (which == "expectancies") {
    d <- expectancies(x, from = "all")
    d <- d[d$state != "all", , drop = FALSE]
    ylab <- "years expected in the state (95 % interval)"
  } else {
    d <- prevalences(x)
    d$value <- d$stable
    ylab <- "stable prevalence (95 % interval); points observed"
  }
  if (which == "expectancies") d$value <- d$expectancy
  covs <- covariate_columns(d)
  d$group <- group_labels(d, covs)
  groups <- unique(d$group)
  states <- unique(d$state)
  cols <- grDevices::hcl.colors(length(states), "Dark 3")
  rng <- range(c(d$lower, d$upper, d$value, if (!is.null(d$observed)) d$observed), na.rm = TRUE)
  # One panel per covariate group, on shared axes; one colour per state.
  old <- graphics::par(mfrow = c(1L, length(groups)))
  on.exit(graphics::par(old))
  for (g in groups) {
    graphics::plot(range(d$age), rng, type = "n", xlab = "age", ylab = ylab, main = g, ...)
    for (k in seq_along(states)) {
      s <- d[d$group == g & d$state == states[k], , drop = FALSE]
      s <- s[order(s$age), , drop = FALSE]
      band <- !is.na(s$lower) & !is.na(s$upper)
      if (any(band))
        graphics::polygon(c(s$age[band], rev(s$age[band])), c(s$lower[band], rev(s$upper[band])),
                          col = grDevices::adjustcolor(cols[k], 0.2), border = NA)
      graphics::lines(s$age, s$value, col = cols[k], lwd = 2)
      if (!is.null(s$observed))
        graphics::points(s$age, s$observed, col = cols[k], pch = 20, cex = 0.6)
    }
    graphics::legend("topright", legend = paste("state", states), col = cols, lwd = 2,
                     bty = "n", cex = 0.8)
  }
  invisible(d)
}
