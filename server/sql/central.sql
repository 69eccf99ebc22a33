/*
  Central database of the shop: the article catalogue, the barcodes, the cart owners, the carts,
  the customers' favourites and the price procedure.

  Loaded by server/create-databases into a database created with dialect 3 and
  DEFAULT CHARACTER SET ISO8859_1. Identifiers are unquoted: the client writes them in mixed
  case and the server stores them upper-cased.
*/

SET AUTODDL ON;

/* Catalogue. ID is the central key; IdArtDep is the article's number in the depot, the key the
   barcodes, the carts, the order rows and the picture files use. */
CREATE TABLE ArtGen (
    ID                 BIGINT NOT NULL,
    IdArtDep           BIGINT NOT NULL,
    IdDeposito         INTEGER NOT NULL,
    CodArtDep          VARCHAR(20),
    Descrizione        VARCHAR(250),
    Marca              VARCHAR(20),
    CodiceISP          VARCHAR(50),
    CodProd            VARCHAR(20),
    AliquotaIVA        DOUBLE PRECISION,
    PezziPerConfezione SMALLINT,
    UMis               VARCHAR(2),
    QDisponibile       DOUBLE PRECISION,
    QDisponibile48H    DOUBLE PRECISION,
    QMinAcq            DOUBLE PRECISION,
    PrezzoListino      NUMERIC(15, 4),
    Note               BLOB SUB_TYPE TEXT,
    /* Thumbnail shown in the grid (JPEG); the full-size picture lies on the FTP service. */
    Immagine           BLOB SUB_TYPE BINARY,
    /* Second picture slot of the catalogue export; left empty by the demo data. */
    Img                BLOB SUB_TYPE BINARY,
    CONSTRAINT PK_ArtGen PRIMARY KEY (ID)
);

/* One catalogue row per depot article; also the join path from BarGen and the cart. */
CREATE UNIQUE INDEX ArtGen_IdArtDep ON ArtGen (IdArtDep, IdDeposito);
/* Search pages are ordered by description, with the key as tie-breaker. */
CREATE INDEX ArtGen_Descrizione ON ArtGen (Descrizione, ID);
/* The brand criterion is written as UPPER(MARCA)='...'. */
CREATE INDEX ArtGen_Marca ON ArtGen COMPUTED BY (UPPER(Marca));

/* Barcodes of an article; the first by Tipo is the one shown. The same barcode may belong to
   more than one article, and an article may hold the same barcode twice. */
CREATE TABLE BarGen (
    IdDeposito INTEGER NOT NULL,
    IdArtDep   BIGINT NOT NULL,
    Tipo       SMALLINT NOT NULL,
    Barcode    VARCHAR(24) NOT NULL,
    CONSTRAINT PK_BarGen PRIMARY KEY (IdDeposito, IdArtDep, Tipo)
);

CREATE INDEX BarGen_IdArtDep_Tipo ON BarGen (IdArtDep, Tipo);
CREATE INDEX BarGen_Barcode ON BarGen (Barcode);

/* Cart owners: one row per customer that keeps a cart on this server. The shop makes the row
   of a customer who has none the first time something goes into their cart, keyed by
   GEN_CliLib_ID; the unique index keeps two sessions of one customer from making two rows.
   Without the index the shop makes no row, and the cart of such a customer is off. */
CREATE TABLE CliLib (
    ID           BIGINT NOT NULL,
    IdClienteLib BIGINT NOT NULL,
    CONSTRAINT PK_CliLib PRIMARY KEY (ID)
);

CREATE UNIQUE INDEX CliLib_IdClienteLib ON CliLib (IdClienteLib);

/* Keys of the owner rows the shop makes. Rows written with keys of their own must stay at or
   below its value: the demo data moves it past theirs. */
CREATE SEQUENCE GEN_CliLib_ID;

/* Carts: one row per owner and article. There is deliberately no foreign key to CliLib. Owner
   key 0 is nobody's cart: older versions of the shop wrote the rows of every customer without a
   CliLib row there, and the shop lists and writes none of them. Rows with a quantity of 0 or
   below stay stored and count nowhere. */
CREATE TABLE CliLib_CarrelloArt (
    IdCliLib BIGINT NOT NULL,
    IdArtDep BIGINT NOT NULL,
    Quantita INTEGER,
    CONSTRAINT PK_CliLib_CarrelloArt PRIMARY KEY (IdCliLib, IdArtDep)
);

/* Favourites: the articles a customer starred, per customer of the depot (not per cart owner,
   so that a customer without a CliLib row keeps them too). The shop reads them, adds and removes
   them one by one as SYSDBA, like the carts; a server made before this table goes on without
   favourites. To add it to such a server, run this statement and COMMIT with isql. */
CREATE TABLE CliLib_Preferiti (
    IdCliente BIGINT NOT NULL,
    IdArtDep  BIGINT NOT NULL,
    CONSTRAINT PK_CliLib_Preferiti PRIMARY KEY (IdCliente, IdArtDep)
);

/* Discount percent of a customer (customer ID of the depot) on every list price. */
CREATE TABLE ClientiSconti (
    IdCliente BIGINT NOT NULL,
    Sconto    DOUBLE PRECISION NOT NULL,
    CONSTRAINT PK_ClientiSconti PRIMARY KEY (IdCliente)
);

/* Quantity breaks: from QMinima units in the cart on, the article's price drops by Sconto
   percent. Only some articles have breaks. */
CREATE TABLE ArtGenScaglioni (
    IdArtGen BIGINT NOT NULL,
    QMinima  INTEGER NOT NULL,
    Sconto   DOUBLE PRECISION NOT NULL,
    CONSTRAINT PK_ArtGenScaglioni PRIMARY KEY (IdArtGen, QMinima)
);

SET TERM ^ ;

/* Unit price of an article (ArtGen.ID) for a customer and the quantity in the cart: the list
   price less the customer's discount, less the discount of the highest quantity break reached.
   A quantity that is missing (article not in the cart) or below 1 prices one unit. One row;
   PrezzoVendita is null for an unknown article. Rounded to 4 decimals. */
CREATE PROCEDURE CALCOLA_PrezzoArticoloQuellan (
    IdArtGen  BIGINT,
    IdCliente BIGINT,
    Quantita  INTEGER)
RETURNS (
    PrezzoVendita DOUBLE PRECISION)
AS
    DECLARE VARIABLE Listino NUMERIC(15, 4);
    DECLARE VARIABLE ScontoCliente DOUBLE PRECISION = 0;
    DECLARE VARIABLE ScontoQuantita DOUBLE PRECISION = 0;
BEGIN
    IF (Quantita IS NULL OR Quantita < 1) THEN
        Quantita = 1;

    SELECT PrezzoListino FROM ArtGen WHERE ID = :IdArtGen INTO :Listino;

    SELECT Sconto FROM ClientiSconti WHERE IdCliente = :IdCliente INTO :ScontoCliente;

    SELECT FIRST 1 Sconto FROM ArtGenScaglioni
     WHERE IdArtGen = :IdArtGen AND QMinima <= :Quantita
     ORDER BY QMinima DESC
      INTO :ScontoQuantita;

    PrezzoVendita = ROUND(Listino * (100 - ScontoCliente) / 100 * (100 - ScontoQuantita) / 100, 4);
    SUSPEND;
END^

SET TERM ; ^

COMMIT;
