// Entry module of the badge page (the badge itself comes with its own work): it marks the page
// ready once the module has run, so that the shell's checks can see it.
const app = document.getElementById("app");
app.dataset.page = "pastille";
document.documentElement.dataset.pret = "oui";
