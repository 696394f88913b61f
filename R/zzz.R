# sf is only suggested, so its generics cannot be imported for S3method() in
# NAMESPACE. The methods are registered when sf's namespace is loaded, now if
# it already is, or later through a load hook.
.onLoad <- function(libname, pkgname) {
  register_s3_method("sf", "st_as_sfc", "trilacer_mesh")
  register_s3_method("sf", "st_as_sf", "trilacer_mesh")
  invisible()
}

register_s3_method <- function(package, generic, class) {
  method <- get(paste0(generic, ".", class), envir = topenv(), mode = "function")
  register <- function(...) {
    registerS3method(generic, class, method, envir = asNamespace(package))
  }
  setHook(packageEvent(package, "onLoad"), register)
  if (isNamespaceLoaded(package)) {
    register()
  }
}
