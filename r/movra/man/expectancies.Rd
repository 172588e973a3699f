\name{expectancies}
\alias{expectancies}
\alias{prevalences}
\alias{probabilities}
\alias{print.movra}
\alias{summary.movra}
\alias{print.summary.movra}
\alias{coef.movra}
\alias{vcov.movra}
\alias{logLik.movra}
\alias{nobs.movra}
\alias{plot.movra}
\title{The results of a movra fit}
\description{
\code{expectancies} gives the health expectancies (years expected in each
state, from each initial state and weighted over them, \code{from = "all"})
with their standard errors and 95 \% intervals; \code{prevalences} the
stable prevalence with its interval beside the observed prevalence;
\code{probabilities} the one-step or h-step transition probabilities.
\code{summary} gives the estimates with their intervals and the verdicts of
the fit; \code{coef}, \code{vcov}, \code{logLik} (hence \code{AIC}) and
\code{nobs} the usual figures; \code{plot} draws the expectancies (or the
prevalences) by age and state with their intervals, one panel per
covariate group.
}
\usage{
expectancies(fit, ages = NULL, from = NULL)
prevalences(fit, ages = NULL)
probabilities(fit, type = c("onestep", "hstep"))
\method{print}{movra}(x, ...)
\method{summary}{movra}(object, ...)
\method{print}{summary.movra}(x, digits = 4, ...)
\method{coef}{movra}(object, ...)
\method{vcov}{movra}(object, ...)
\method{logLik}{movra}(object, ...)
\method{nobs}{movra}(object, ...)
\method{plot}{movra}(x, which = c("expectancies", "prevalences"), ...)
}
\arguments{
\item{fit, x, object}{an object of class \code{"movra"}.}
\item{ages}{the ages to keep (all by default).}
\item{from}{the initial states to keep, \code{"all"} for the weighted totals.}
\item{type}{\code{"onestep"} or \code{"hstep"}.}
\item{digits}{significant digits of the printed estimates.}
\item{which}{what to draw.}
\item{...}{passed to \code{plot}.}
}
\value{Data frames in long form, one row per value; the covariate columns
come first, as in the tables of movra's \file{csv/} folder.}
