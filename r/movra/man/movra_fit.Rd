\name{movra_fit}
\alias{movra_fit}
\alias{movra_run}
\alias{movra_read}
\title{Fit a multi-state Markov model of health transitions with movra}
\description{
\code{movra_fit} writes a data frame in long form (one row per visit) into a
folder, turns it into movra's input with \command{movra init}, runs
\command{movra --batch --no-graphs} and reads the tidy tables of the run.
\code{movra_run} runs movra on an existing parameter file, \code{movra_read}
reads the tables of a completed run.
}
\usage{
movra_fit(data, id, state, age = NULL, date = NULL, birth = NULL,
          death_date = NULL, weight = NULL, covariates = NULL, factors = NULL,
          reference = NULL, death_states = NULL, states = NULL, model = NULL,
          stepm = NULL, mle = NULL, optimizer = NULL, fix = NULL,
          allow_unidentified = FALSE, threads = NULL, dir = NULL, bin = NULL)
movra_run(parfile, optimizer = NULL, fix = NULL, states = NULL,
          allow_unidentified = FALSE, threads = NULL, bin = NULL)
movra_read(parfile)
}
\arguments{
\item{data}{a data frame, one row per visit.}
\item{id, state}{the columns of the individual and of the state observed.}
\item{age}{the column of the age at the visit; or give \code{date} and \code{birth}.}
\item{date, birth, death_date, weight}{columns of the visit date, the birth date, the date of death and the weight.}
\item{covariates, factors}{character vectors of covariate columns; \code{factors} those taken as factors.}
\item{reference}{a named list or vector: the reference level of a factor, \code{list(sex = "0")}.}
\item{death_states}{the codes of the death states (\code{4}).}
\item{states}{the names of the states, live states first.}
\item{model, stepm, mle}{the model formula (\code{"V1"}), the step in months and the mle option of movra init.}
\item{optimizer}{\code{"powell"} or \code{"bfgs"}.}
\item{fix}{a named numeric vector of parameters held at a value, \code{c(c32 = -20)}.}
\item{allow_unidentified}{fit even when the data cannot identify some parameters.}
\item{threads}{the threads of the likelihood.}
\item{dir}{the folder to write into (created if needed; by default a new temporary folder, removed when the fit fails).}
\item{bin}{the movra program; by default \code{getOption("movra.bin")}, the environment variable \env{MOVRA_BIN}, else the PATH.}
\item{parfile}{a movra parameter file.}
}
\details{
Nothing is written outside \code{dir}. The program is started by
\code{system2}, which reads a shell command line: every argument is quoted
with \code{shQuote}, so no character of a name or a value can act on the
shell. A run that stops (movra's status 1 or 2) is an R error carrying
movra's message; status 3 (the covariance matrix is not valid) gives a
warning and the tables. A table that the run's manifest does not list with
its size is an error: no half-read result is returned.
}
\value{An object of class \code{"movra"}: a list of the tables of the run's
\file{csv/} folder as data frames (\code{estimates}, \code{fit},
\code{covariance}, \code{expectancies}, \code{prevalence_stable},
\code{prevalence_observed}, \code{probabilities_onestep}, ...), the
\code{parfile}, the \code{status} and the \code{console} lines.}
\seealso{\code{\link{expectancies}}, \code{\link{movra_binary}}}
\examples{
\dontrun{
cav <- read.csv("cav_long.csv")
fit <- movra_fit(cav, id = "PTNUM", state = "state", age = "age",
                 covariates = "sex", death_states = 4, fix = c(c32 = -20))
summary(fit)
}
}
